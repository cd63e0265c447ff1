function() {
  // element_prelude.js is given (ChecksReadHelper).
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
