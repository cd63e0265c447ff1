(() => {
  try {
    const d = document;
    let p = d;
    while (p && !Object.prototype.hasOwnProperty.call(p, 'title')) p = Object.getPrototypeOf(p);
    if (p !== Document.prototype) return null;
    const g = Object.getOwnPropertyDescriptor(p, 'title').get;
    if (typeof g !== 'function' || Function.prototype.toString.call(g) !== 'function get title() { [native code] }')
      return null;
    const v = g.call(d);
    return typeof v === 'string' ? v : null;
  } catch (x) {
    return null;
  }
})()
