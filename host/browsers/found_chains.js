// Where the elements a search found (`list`) lie: the JSON text {"changes": the document's change
// count, "found": [[chain, carried], ...]} (page_helpers.cpp, ChainHelper, says what a chain and
// what is carried are); null when an element of the list has no test object. Given:
// elements (element_prelude.js), foundPlace (found_place.js), changeCount (change_counter.js), kName
// (member_calls.txt).
function(list) {
  const {gone, idOf, skip, typeOf, propertiesOf, snapshotOf, bodyOf} = elements();
  if (gone(this)) return 'null';
  const {d, root, selfOk, upOf} = foundPlace(bodyOf, skip);
  const indexes = new Map();  // a parent's children's indexes among the same type
  const indexOf = (x) => {
    const p = x.parentElement;
    let m = indexes.get(p);
    if (!m) {
      m = new Map();
      const counts = new Map();
      for (const c of p.children) {
        if (skip.has(c.tagName)) continue;
        const type = typeOf(c);
        const i = counts.has(type) ? counts.get(type) + 1 : 0;
        counts.set(type, i);
        m.set(c, i);
      }
      indexes.set(p, m);
    }
    return m.get(x) || 0;
  };
  const itemOf = (x) =>
      [idOf(x), typeOf(x), idText(x) || x.getAttribute('name') || '', indexOf(x), x.tagName, idText(x), propertiesOf(x),
       null, x.getAttribute('role') || '', snapshotOf(x)];
  const written = new Set();  // the elements whose items this answer holds already
  const chainOf = (e) => {
    const chain = [], elements = [];
    let x = e;
    while (x && x !== root) {
      if (!selfOk(x)) return null;
      chain.push(written.has(x) ? idOf(x) : itemOf(x));
      elements.push(x);
      x = upOf(x);
    }
    if (x !== root || e === root) return null;
    for (const y of elements) written.add(y);
    return chain.reverse();
  };
  const shortText = (v) => (typeof v === 'string' && v.length <= 4096 ? v : undefined);
  const found = [];
  for (const e of list) {
    if (!e || e.nodeType !== 1) return null;
    const chain = chainOf(e);
    if (!chain) return null;
    const carried = {};
    const inner = shortText(e.innerText), content = shortText(e.textContent);
    if (inner !== undefined) carried.innerText = inner;
    if (content !== undefined) carried.textContent = content;
    found.push([chain, carried]);
  }
  return JSON.stringify({changes: changeCount(), found});
}
