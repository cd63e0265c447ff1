// The chain of element identifiers (element_id.js) from a child of the page's body down to `this`,
// through the frames it is in (a frame's node holds the elements below its document's body), as a
// JSON text; "" for an element outside the bodies, the body itself or an element in a frame the
// page cannot reach. Takes nothing. Given: elementId (element_id.js).
function() {
  let t = null;
  try {
    t = window.top;
    if (!t.document) t = null;
  } catch (e) {
    t = null;
  }
  if (!t) return '';
  const d = t.document;
  const idOf = (e) => elementId.call(e);
  const bodyOf = (x) => x.body || x.documentElement;
  const root = bodyOf(d);
  const chain = [];
  let e = this;
  while (e && e !== root) {
    const od = e.ownerDocument;
    if (od !== d && (e === bodyOf(od) || e === od.documentElement)) return '';
    chain.unshift(idOf(e));
    let p = e.parentElement;
    if (od !== d && p === bodyOf(od)) p = od.defaultView ? od.defaultView.frameElement : null;
    e = p;
  }
  return e === root && this !== root ? JSON.stringify(chain) : '';
}
