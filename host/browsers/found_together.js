// Where the element of the first of the identifiers `ids` lies, and the others with it: the
// found-elements chains (found_chains.js, given as `chains`, called on the document) of that
// element and of the others still there, where the helper names them all; else of that element
// alone. 'null' where that element is gone. Given: byId (element_by_id.js), chains.
(ids) => {
  const e = byId(ids[0]);
  if (!e) return 'null';
  if (ids.length > 1) {
    const f = chains.call(document, [e, ...ids.slice(1).map(byId).filter((x) => x)]);
    if (typeof f === 'string' && f !== 'null') return f;
  }
  return chains.call(document, [e]);
}
