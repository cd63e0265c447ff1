function(id, kind, name, args, ...objects) {
  // A test object's member of its element (element_nodes.h), called on the page's document:
  // kCall's kinds and kTag's answers (member_calls.txt); byId, resolveName and foundHelper are
  // given.
  const e = byId(id);
  if (!e) return kTag.Gone;
  const key = resolveName.call(e, name);  // browser/page_side/resolve_name.js
  if (key === '') return kTag.Unknown;
  if (kind === kCall.Resolve) return kTag.Text + key;
  const given = args.map((a) => {
    if (a === null || typeof a !== 'object' || Array.isArray(a)) return a;
    if ('\u0001e' in a) return byId(a['\u0001e']);
    if ('\u0001o' in a) return objects[a['\u0001o']];
    if ('\u0001u' in a) return undefined;
    if ('\u0001n' in a) return Number(a['\u0001n']);
    return a;
  });
  let v;
  if (kind === kCall.Put) {
    e[key] = given[0];
    v = e[key];
  } else {
    const m = e[key];
    if (typeof m === 'function') {
      if (kind === kCall.Get) return kTag.Method;
      v = m.apply(e, given);
    } else if (given.length && m != null && typeof m.item === 'function') {
      v = m.item(given[0]);
    } else {
      v = m;
    }
  }
  if (typeof v === 'string') return kTag.Text + v;
  if (v && typeof v === 'object' && v.nodeType === 1) {
    let f = null;
    try {
      f = foundHelper.call(document, [v]);
    } catch (x) {
      f = null;
    }
    if (typeof f === 'string' && f !== 'null') return kTag.Found + f;
  }
  return v;
}
