// elementId: the element identifier of `this` (an element or a document), giving it one at its
// first ask: "pw" and a number, a page-wide name kept in the weak map kName.Ids of the top window
// the page reaches, with the map kName.ById that finds the element again by it (a weak reference;
// element_by_id.js). An element of a frame of another site (whose top window the page cannot
// reach) is named apart, "pwf" and a number, in its own window's maps. Takes nothing; gives the
// identifier. Given: kName (member_calls.txt).
function() {
  let w = (this.ownerDocument || this).defaultView || window;
  let prefix = 'pw';
  try {
    if (w.top !== w && w.top.document) w = w.top;
  } catch (e) {
    prefix = 'pwf';
  }
  if (!w[kName.Ids]) {
    w[kName.Ids] = new WeakMap();
    w[kName.NextId] = 0;
    w[kName.ById] = new Map();
  }
  let id = w[kName.Ids].get(this);
  if (id === undefined) {
    id = prefix + (++w[kName.NextId]);
    w[kName.Ids].set(this, id);
    w[kName.ById].set(id, new WeakRef(this));
  }
  return id;
}
