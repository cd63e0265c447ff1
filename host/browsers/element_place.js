// The viewport rectangle of the element `this` after it is scrolled into view, moved by the frames'
// content boxes up to the page's viewport, as the JSON text [left, top, width, height]; with
// `focus` the element takes the focus first.
function(focus) {
  this.scrollIntoView({block: 'nearest', inline: 'nearest'});
  if (focus && typeof this.focus === 'function') this.focus();
  const b = this.getBoundingClientRect();
  let x = b.left, y = b.top;
  for (let w = this.ownerDocument.defaultView; w && w.frameElement; w = w.parent) {
    const f = w.frameElement, r = f.getBoundingClientRect(), s = f.ownerDocument.defaultView.getComputedStyle(f);
    x += r.left + f.clientLeft + (parseFloat(s.paddingLeft) || 0);
    y += r.top + f.clientTop + (parseFloat(s.paddingTop) || 0);
  }
  return JSON.stringify([x, y, b.width, b.height]);
}
