function() {
  let w = (this.ownerDocument || this).defaultView || window;
  let prefix = 'pw';
  try {
    if (w.top !== w && w.top.document) w = w.top;
  } catch (e) {
    prefix = 'pwf';
  }
  if (!w.__pwIds) {
    w.__pwIds = new WeakMap();
    w.__pwNextId = 0;
    w.__pwById = new Map();
  }
  let id = w.__pwIds.get(this);
  if (id === undefined) {
    id = prefix + (++w.__pwNextId);
    w.__pwIds.set(this, id);
    w.__pwById.set(id, new WeakRef(this));
  }
  return id;
}
