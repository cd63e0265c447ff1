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
