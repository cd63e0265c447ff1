// A search's call (searches.h): `search` called on `this` with the arguments it takes, the
// elements it found named in the same call. Where `key` is empty, an array of elements gives the
// array with their identifiers and chains written onto it (kName.FoundIds, not enumerable:
// foundNames's JSON text), any other answer itself. Else the found-elements helper kept on the
// window under `key` names an array's elements: kTag.Searched and its JSON text (the host's,
// TPageSideSite::FoundElementsHelper); where it is not kept, `found` is made it and kept there, or
// where `found` is null the call gives kTag.NoHelper before it searches; where the helper cannot
// name them (an element without a test object), the array as above.
// Given: search (css_search.js or xpath_search.js), key (the kept helper's name, or ""), found
// (the helper, or null), foundNames (found_names.js), kTag and kName (member_calls.txt).
function(...a) {
  let h = key === '' ? null : window[key];
  if (key !== '' && typeof h !== 'function' && !found) return kTag.NoHelper;
  const r = search.apply(this, a);
  if (!Array.isArray(r)) return r;
  if (key !== '') {
    let f = null;
    try {
      if (typeof h !== 'function') {
        h = found;
        try {
          Object.defineProperty(window, key, {value: h, configurable: true, writable: true});
        } catch (x) {
        }
      }
      f = h.call(this, r);
    } catch (x) {
      f = null;
    }
    if (typeof f === 'string' && f !== 'null') return kTag.Searched + f;
  }
  try {
    Object.defineProperty(r, kName.FoundIds, {value: foundNames.call(r)});
  } catch (e) {
  }
  return r;
}
