// What the accessibility checks judge of the elements below `this` (the document: below its
// body), frames' documents left out: the JSON text [[identifier, tag, properties, snapshot], ...],
// of its text properties alt, href, src and type those it has. Takes nothing. Given:
// elements (element_prelude.js).
function() {
  const {gone, idOf, skip, stringPropertiesOf, snapshotOf, isFrame, innerOf} = elements();
  if (gone(this)) return 'null';
  const checked = ['alt', 'href', 'src', 'type'];
  const out = [];
  const walk = (root) => {
    for (const e of root.children) {
      if (skip.has(e.tagName)) continue;
      out.push([idOf(e), e.tagName, stringPropertiesOf(e, checked, {}), snapshotOf(e)]);
      if (!isFrame(e)) walk(e);
    }
  };
  const root = innerOf(this);
  if (root) walk(root);
  return JSON.stringify(out);
}
