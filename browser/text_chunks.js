// A long text answer in chunks (browser.h, Page::CallOnForText): calls `answer` on `this` with the
// arguments it takes and gives its value as it is where that is no text, or a text of at most
// kLimit.Whole UTF-16 units that does not start with U+0002. Any other text gives kLead.Chunks,
// the key the text is kept under (keepOnWindow under kName.Chunks; 0 for one chunk: nothing kept),
// ":", the chunks' ends in UTF-16 units (commas between; a chunk of at most kLimit.Chunk units,
// never parting a surrogate pair), ":" and the first chunk; chunk_reader.js reads the others.
// Given: answer (the called function), keepOnWindow (keep_on_window.js), kLimit, kLead and kName
// (member_calls.txt).
function(...a) {
  const r = answer.apply(this, a);
  if (typeof r !== 'string' || (r.length <= kLimit.Whole && r.charCodeAt(0) !== 2)) return r;
  const ends = [];
  for (let s = 0; s < r.length;) {
    let e = Math.min(r.length, s + kLimit.Chunk);
    const c = r.charCodeAt(e - 1);
    if (e < r.length && c >= 0xD800 && c <= 0xDBFF) --e;
    ends.push(e);
    s = e;
  }
  if (ends.length === 0) ends.push(0);
  const key = ends.length > 1 ? keepOnWindow(kName.Chunks, {t: r, ends}) : 0;
  return kLead.Chunks + key + ':' + ends.join(',') + ':' + r.substring(0, ends[0]);
}
