// givenValue(a, objects, byId): an argument of a member call as the page-side helpers take it
// (member_calls.txt, the marks), made a value again: a text, number, Boolean or null as itself, an
// array item by item, {kMark.Element: identifier} the element of that identifier (byId, given by
// the caller; null where it has none), {kMark.Object: n} the n-th of `objects` (the call's
// arguments beside the JSON), {kMark.Undefined: 1} undefined and {kMark.Number: text} the number
// of that text. Given: kMark (member_calls.txt).
function givenValue(a, objects, byId) {
  if (a === null || typeof a !== 'object') return a;
  if (Array.isArray(a)) {
    const items = [];  // no method of the page's arrays, which its scripts may have replaced
    for (let i = 0; i < a.length; ++i) items[i] = givenValue(a[i], objects, byId);
    return items;
  }
  if (kMark.Element in a) return byId ? byId(a[kMark.Element]) : null;
  if (kMark.Object in a) return objects[a[kMark.Object]];
  if (kMark.Undefined in a) return undefined;
  if (kMark.Number in a) return Number(a[kMark.Number]);
  return a;
}
