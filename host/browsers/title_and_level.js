// The document's title and a level of the element nodes below `this` in one evaluation: the
// JSON text of plainTitle()'s answer, a line break, and what `level` (level_read.js) gives for
// `this` and `deep`. Given: plainTitle (plain_title.js), level (level_read.js).
function(deep) {
  return JSON.stringify(plainTitle()) + '\n' + level.call(this, deep);
}
