function() {
  let k = 'title';
  if (!(k in this)) {
    k = '';
    for (const n in this)
      if (n.toLowerCase() === 'title') {
        k = n;
        break;
      }
  }
  if (k === '') return '';
  let v = this[k];
  if (typeof v === 'function') v = v.apply(this, []);
  if (typeof v !== 'string') return v;
  return ':' + v;
}
