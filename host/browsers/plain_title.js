// plainTitle(): the document's title as its standard getter answers it (a text), or null where the
// page's script gave the document a title of its own, or has none. Read without side effects.
() => {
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
}
