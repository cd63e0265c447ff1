// givenValues(given, holes, values, byId): a member call's arguments as the page-side helpers take
// them (call_values.h, ToPageArguments): `given` the values JSON carries (the protocol makes them
// the engine's arrays, each index its own), every value it could not carry null there and filled in
// place from `holes` ([argument index, index path..., where]: `where` the index of the value in
// `values`, the call's arguments beside the JSON, or an element identifier, whose element byId
// answers; null where there is no byId). Written in the language's syntax alone, calling no
// built-in: it runs in the page's own world too, where the page may have replaced any of them.
// Gives the arguments: `given` ([] where the call has none).
function givenValues(given, holes, values, byId) {
  if (given === undefined) return [];
  for (let h = 0; h < holes.length; ++h) {
    const hole = holes[h];
    const last = hole.length - 2;
    let at = given;
    for (let i = 0; i < last; ++i) at = at[hole[i]];
    const where = hole[last + 1];
    at[hole[last]] = typeof where === 'string' ? (byId ? byId(where) : null) : values[where];
  }
  return given;
}
