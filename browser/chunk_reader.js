// Chunk `i` (from 1) of the long text kept under `key` (text_chunks.js): the text between the
// chunk's ends; null when the text is gone or has no such chunk. The last chunk lets the text go.
// Given: kName (member_calls.txt).
function(key, i) {
  const kept = window[kName.Chunks], e = kept && kept.map.get(key);
  if (!e || i >= e.ends.length) return null;
  if (i === e.ends.length - 1) kept.map.delete(key);
  return e.t.substring(e.ends[i - 1], e.ends[i]);
}
