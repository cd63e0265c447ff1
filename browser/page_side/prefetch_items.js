function(start, count, name) {
  const w = window, n = this.length, end = Math.min(n, start + count);
  const id = elementId;
  const ids = [], classes = [], classIndex = new Map(), k = [], values = [];
  let sameClass = true, open = name !== '';
  for (let i = start; i < end; ++i) {
    const e = this[i];
    const element = !!e && typeof e === 'object' && e.nodeType === 1;
    let c = 0;
    if (element) {
      ids.push(columnId(id.call(e)));
      const className = (e.constructor && e.constructor.name) || 'Object';
      c = classIndex.get(className);
      if (c === undefined) {
        c = classes.length;
        classes.push(className);
        classIndex.set(className, c);
      }
    } else {
      ids.push(null);
    }
    if (k.length !== 0 && c !== k[0]) sameClass = false;
    k.push(c);
    if (!open) continue;
    let key = element ? resolveName.call(e, name) : null;  // resolve_name.js
    if (key === '') key = null;
    let v;
    try {
      v = key === null ? open = false : e[key];
    } catch (x) {
      open = false;
    }
    if (!open) continue;
    const plain = plainValue(v);  // plain_value.js
    if (plain === notPlain) open = false;
    else values.push(plain);
  }
  return JSON.stringify({
    c: w.__pwChanges === undefined ? -1 : w.__pwChanges,
    n: n,
    ids,
    classes,
    k: sameClass && k.length !== 0 ? k[0] : k,
    values: values
  });
}
