// foundPlace(bodyOf, skip): where a found element's node lies, for both found-elements helpers
// (found_ids.js, found_chains.js), given elements()'s bodyOf and skip (element_prelude.js). Gives
// d (the page's document), root (its body), selfOk(x) (whether x may hold a node itself: not a
// frame document's body or root, no element left out) and upOf(x) (the element whose node holds
// x's node: its parent, or for an element right below a frame's body the frame).
(bodyOf, skip) => {
  const d = document, root = bodyOf(d);
  const selfOk = (x) => {
    const od = x.ownerDocument;
    return !(od !== d && (x === bodyOf(od) || x === od.documentElement)) && !skip.has(x.tagName);
  };
  const upOf = (x) => {
    const od = x.ownerDocument;
    const p = x.parentElement;
    return od !== d && p === bodyOf(od) ? (od.defaultView ? od.defaultView.frameElement : null) : p;
  };
  return {d, root, selfOk, upOf};
}
