function() {
  let t = null;
  try {
    t = window.top;
    if (!t.document) t = null;
  } catch (e) {
    t = null;
  }
  if (!t) return '';
  const d = t.document, w = t;
  if (!w.__pwIds) {
    w.__pwIds = new WeakMap();
    w.__pwNextId = 0;
    w.__pwById = new Map();
  }
  const idOf = (e) => {
    let id = w.__pwIds.get(e);
    if (id === undefined) {
      id = 'pw' + (++w.__pwNextId);
      w.__pwIds.set(e, id);
      w.__pwById.set(id, new WeakRef(e));
    }
    return id;
  };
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
