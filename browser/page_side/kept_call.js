// A call of a helper kept on the page's window (helper_texts.h): the helper kept under `key` called
// on `this` with the arguments, giving its answer. Where none is kept, `helper` is made it and
// kept there (not enumerable), or where `helper` is null the call gives `missing` (kTag.NoHelper)
// without touching anything. Given: key (the kept helper's name: a prefix of member_calls.txt's
// names and the hash of the helper's text), helper (the helper, or null), missing.
function(...a) {
  let h = window[key];
  if (typeof h !== 'function') {
    if (!helper) return missing;
    h = helper;
    try {
      Object.defineProperty(window, key, {value: h, configurable: true, writable: true});
    } catch (x) {
    }
  }
  return h.apply(this, a);
}
