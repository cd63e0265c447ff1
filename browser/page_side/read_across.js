// The member `name` of the elements known by the `count` identifiers `ids` names, in order (a run
// of "pw" identifiers whose numbers count up by one as [its first number, how many], any other
// identifier as its text: IdentifierRuns), while each is there and its value is plain (a text,
// number, Boolean, null or undefined): {"c": -1, "n": count, "asked": the elements found (the
// last of them may be the one whose value is not plain), "values": [...]} (answers.h,
// ParsePrefetchedItems). Given: byId (element_by_id.js), resolveName (resolve_name.js) and
// plainValue (plain_value.js).
function(ids, name, count) {
  const values = [];
  let found = 0;
  all: for (const run of ids) {
    const text = typeof run === 'string';
    const length = text ? 1 : run[1];
    for (let k = 0; k < length; ++k) {
      const e = byId(text ? run : 'pw' + (run[0] + k));
      if (!e || e.nodeType !== 1) break all;
      ++found;
      const key = resolveName.call(e, name);
      if (key === '') break all;
      let v;
      try {
        v = e[key];
      } catch (x) {
        break all;
      }
      const plain = plainValue(v);
      if (plain === undefined) break all;
      values.push(plain);
    }
  }
  return JSON.stringify({c: -1, n: count, asked: found, values});
}
