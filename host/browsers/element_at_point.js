// The element at a point (x, y) of the page's viewport: the document's elementFromPoint there, and
// while that is a frame whose document the page reaches, its document's element at the point
// moved by the frame's content box, where that is one of its body's elements (else the frame).
(x, y) => {
  let e = document.elementFromPoint(x, y);
  while (e && (e.tagName === 'IFRAME' || e.tagName === 'FRAME')) {
    let d = null;
    try { d = e.contentDocument; } catch (error) { d = null; }
    if (!d) break;
    const r = e.getBoundingClientRect(), s = e.ownerDocument.defaultView.getComputedStyle(e);
    x -= r.left + e.clientLeft + (parseFloat(s.paddingLeft) || 0);
    y -= r.top + e.clientTop + (parseFloat(s.paddingTop) || 0);
    const inner = d.elementFromPoint(x, y);
    if (!inner || inner === d.body || inner === d.documentElement) break;
    e = inner;
  }
  return e;
}
