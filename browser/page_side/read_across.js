function(ids, name) {
  // element_by_id.js, resolve_name.js and plain_value.js are given (ReadAcrossHelper): byId,
  // resolveName, plainValue.
  // The member `name` of the elements known by the identifiers `ids`, in order, while each is there
  // and its value is plain (a text, number, Boolean, null or undefined): {"c": -1, "n": the
  // identifiers asked for, "asked": the elements found (the last of them may be the one whose
  // value is not plain), "values": [...]} (dom_object.h, ParsePrefetchedItems).
  const values = [];
  let found = 0;
  for (const i of ids) {
    const e = byId(i);
    if (!e || e.nodeType !== 1) break;
    ++found;
    const key = resolveName.call(e, name);
    if (key === '') break;
    let v;
    try {
      v = e[key];
    } catch (x) {
      break;
    }
    const plain = plainValue(v);
    if (plain === notPlain) break;
    values.push(plain);
  }
  return JSON.stringify({c: -1, n: ids.length, asked: found, values});
}
