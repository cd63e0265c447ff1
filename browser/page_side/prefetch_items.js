// The next items of a live collection (`this`, live_collection.h): from index `start`, `count` items at
// most, and where `name` is not empty each item's member `name` while every value is plain. Gives
// the JSON text {"c": the document's change count, "n": the collection's length, "ids": each item's
// identifier as a column (columnId; null for an item that is no element), "classes": the items'
// class names, "k": each item's index in "classes" (one number where all are the same), "values":
// the plain values of `name` (plainValue) up to the first item without the member or whose value
// is not plain} (ParsePrefetchedItems). Given: elementId (element_id.js), columnId (column_id.js),
// resolveName (resolve_name.js), plainValue (plain_value.js), changeCount (change_counter.js).
function(start, count, name) {
  const n = this.length, end = Math.min(n, start + count);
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
    let key = element ? resolveName.call(e, name) : null;
    if (key === '') key = null;
    let v;
    try {
      v = key === null ? open = false : e[key];
    } catch (x) {
      open = false;
    }
    if (!open) continue;
    const plain = plainValue(v);
    if (plain === undefined) open = false;
    else values.push(plain);
  }
  return JSON.stringify(
      {c: changeCount(), n: n, ids, classes, k: sameClass && k.length !== 0 ? k[0] : k, values: values});
}
