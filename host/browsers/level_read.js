// The elements below `this` (the document: below its body; a frame: below its document's body), a
// level of the element nodes (page_helpers.cpp, LevelHelper, says the JSON text it gives); with
// `deep` each element's own children too. Given: elements (element_prelude.js).
function(deep) {
  const {gone, idOf, skip, typeOf, propertiesOf, snapshotOf, innerOf} = elements();
  if (gone(this)) return 'null';
  const levelOf = (root) => {
    const counts = new Map(), out = [];
    if (!root) return out;
    for (const e of root.children) {
      if (skip.has(e.tagName)) continue;
      const type = typeOf(e);
      const index = counts.has(type) ? counts.get(type) + 1 : 0;
      counts.set(type, index);
      out.push([
        idOf(e), type, idText(e) || e.getAttribute('name') || '', index, e.tagName, idText(e), propertiesOf(e),
        deep ? levelOf(innerOf(e)) : null, e.getAttribute('role') || '', snapshotOf(e)
      ]);
    }
    return out;
  };
  return JSON.stringify(levelOf(innerOf(this)));
}
