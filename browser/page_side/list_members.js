function(op, index, op2) {
  const w = (this.ownerDocument || document).defaultView || window;
  if (op === 'enabled') {
    let d = !!this.disabled;
    try {
      d = d || !!(this.closest && this.closest('fieldset[disabled]'));
    } catch (e) {
    }
    return JSON.stringify({v: 0, r: !d});
  }
  const isSelect = this.tagName === 'SELECT';
  const isTabs = !isSelect && this.getAttribute && this.getAttribute('role') === 'tablist';
  if (!isSelect && !isTabs) throw new Error('The object has no items');
  if (!w.__pwLists) w.__pwLists = new WeakMap();
  let entry = w.__pwLists.get(this);
  if (!entry) {
    entry = {v: 1};
    new w
        .MutationObserver(() => {
          entry.v++;
        })
        .observe(this, {subtree: true, childList: true, characterData: true, attributes: true});
    if (isSelect)
      this.addEventListener('change', () => {
        entry.v++;
      }, true);
    w.__pwLists.set(this, entry);
  }
  const items = isSelect ? Array.from(this.options) : Array.from(this.querySelectorAll('[role=tab]'));
  const text = (i) => isSelect ? i.text : (i.textContent || '').trim();
  const selected = (i) => isSelect ? i.selected : i.getAttribute('aria-selected') === 'true';
  const inRange = (n) => Number.isInteger(n) && n >= 0 && n < items.length;
  let r;
  switch (op) {
    case 'count': r = items.length; break;
    case 'texts': r = items.map(text); break;
    case 'text':
      if (!inRange(index)) throw new Error('The item index is out of range');
      r = text(items[index]);
      break;
    case 'selected': r = isSelect ? this.selectedIndex : items.findIndex(selected); break;
    case 'selectedList':
      r = [];
      items.forEach((i, n) => {
        if (selected(i)) r.push(n);
      });
      break;
    case 'disabled':
      if (!inRange(index)) throw new Error('The item index is out of range');
      r = isSelect ? !!(items[index].disabled ||
                        (items[index].parentElement && items[index].parentElement.tagName === 'OPTGROUP' &&
                         items[index].parentElement.disabled)) :
                     items[index].getAttribute('aria-disabled') === 'true';
      break;
    case 'multi': r = isSelect ? !!this.multiple : false; break;
    case 'rect': {
      if (!inRange(index)) {
        r = null;
        break;
      }
      if (isSelect && !this.multiple && this.size <= 1) {  // a drop-down: its list window shows the items
        const id = elementId.call(this);                   // element_id.js
        const b = this.getBoundingClientRect();
        r = {
          id: id,
          count: items.length,
          height: Math.max(1, Math.round(b.height)),
          width: Math.max(1, Math.round(b.width))
        };
        break;
      }
      const item = items[index];
      if (op2) item.scrollIntoView({block: 'nearest', inline: 'nearest'});
      const b = item.getBoundingClientRect();
      if (b.width <= 0 || b.height <= 0) {
        r = null;
        break;
      }
      r = [Math.round(b.left), Math.round(b.top), Math.round(b.right), Math.round(b.bottom)];
      break;
    }
    default: throw new Error('Unknown list member');
  }
  return JSON.stringify({v: entry.v, r: r});
}
