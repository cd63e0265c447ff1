// The identifier (element_id.js) and chain (element_chain.js) of each item of the array `this` (a
// search's found elements), as the JSON text [[identifier, chain], ...]; an item that is no element
// as ["", ""]. Takes nothing. Given: elementId (element_id.js), elementChain (element_chain.js).
function() {
  return JSON.stringify(this.map(e => (e && e.nodeType === 1) ? [elementId.call(e), elementChain.call(e)] : ['', '']));
}
