// A later batch of a search's long answer (searches.h): the found-elements helper kept under
// `helperKey` (search_call.js) names `count` elements of the list kept under `key` in kName.FoundLists
// (the helper keeps it there with its first answer) from index `from` on, and this gives its JSON
// text. Null where the list or the helper is gone, or where the helper cannot name them (the
// document changed under the search): then the list is let go. Given: kName (member_calls.txt).
function(helperKey, key, from, count) {
  const kept = window[kName.FoundLists], l = kept && kept.map.get(key), h = window[helperKey];
  if (!l || typeof h !== 'function') return null;
  let f = null;
  try {
    f = h.call(this, l, from, key, count);
  } catch (x) {
    f = null;
  }
  if (typeof f !== 'string' || f === 'null') {
    kept.map.delete(key);
    return null;
  }
  return f;
}
