// The list members of a list element (list_window.h): a SELECT's options or an element of ARIA role
// "tablist"'s tabs. Takes the member `op` ('enabled', 'count', 'texts', 'text', 'selected',
// 'selectedList', 'disabled', 'multi', 'rect'), an item's `index` where the member reads one item
// and `op2` (for 'rect': scroll the item into view first). Gives the JSON text {"v": the list's
// change count (kept in the weak map kName.Lists of the window, counted from the first ask),
// "r": the member's value}; 'enabled' answers {"v": 0, "r": whether the element is enabled} for
// any element. Throws for an element that is no list, an index out of range, an unknown member.
// Given: elementId (element_id.js), kName (member_calls.txt).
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
  if (!w[kName.Lists]) w[kName.Lists] = new WeakMap();
  let entry = w[kName.Lists].get(this);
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
    w[kName.Lists].set(this, entry);
  }
  // The collection itself, indexed: no array of all items is made for a read.
  const items = isSelect ? this.options : this.querySelectorAll('[role=tab]');
  const count = items.length;
  const text = (i) => isSelect ? i.text : (i.textContent || '').trim();
  const selected = (i) => isSelect ? i.selected : i.getAttribute('aria-selected') === 'true';
  const inRange = (n) => Number.isInteger(n) && n >= 0 && n < count;
  let r;
  switch (op) {
    case 'count': r = count; break;
    case 'texts': {
      // One text: the texts' lengths (UTF-16 units) between commas, a semicolon, the texts end to
      // end; no quotes of their own to escape on the way.
      const lengths = new Array(count);
      const texts = new Array(count);
      for (let n = 0; n < count; ++n) {
        texts[n] = text(items[n]);
        lengths[n] = texts[n].length;
      }
      r = lengths.join(',') + ';' + texts.join('');
      break;
    }
    case 'text':
      if (!inRange(index)) throw new Error('The item index is out of range');
      r = text(items[index]);
      break;
    case 'selected':
      if (isSelect) {
        r = this.selectedIndex;
        break;
      }
      r = -1;
      for (let n = 0; n < count && r < 0; ++n) {
        if (selected(items[n])) r = n;
      }
      break;
    case 'selectedList':
      r = [];
      for (let n = 0; n < count; ++n) {
        if (selected(items[n])) r.push(n);
      }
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
        const id = elementId.call(this);
        const b = this.getBoundingClientRect();
        r = {id: id, count: count, height: Math.max(1, Math.round(b.height)), width: Math.max(1, Math.round(b.width))};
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
