function() {
  // element_prelude.js is given (ChecksReadHelper).
  const checked = ['alt', 'href', 'src', 'type'];
  const out = [];
  const walk = (root) => {
    for (const e of root.children) {
      if (skip.has(e.tagName)) continue;
      const p = {};
      for (const k of checked) {
        try {
          if (!(k in e)) continue;
          const v = e[k];
          if (typeof v === 'string') p[k] = v;
        } catch (x) {
        }  // a property that raises is left out
      }
      out.push([idOf(e), e.tagName, p, snapshotOf(e)]);
      if (!isFrame(e)) walk(e);
    }
  };
  const root = innerOf(this);
  if (root) walk(root);
  return JSON.stringify(out);
}
