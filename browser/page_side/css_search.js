// A CSS search below `this` (a document or an element): the elements `selector` selects, in the
// document's order; with `single` the first alone. Always an array (empty when none), which the
// caller unwraps for a single search. Takes the selector and whether one element is asked for.
function(selector, single) {
  if (single) {
    const e = this.querySelector(selector);
    return e ? [e] : [];
  }
  return Array.from(this.querySelectorAll(selector));
}
