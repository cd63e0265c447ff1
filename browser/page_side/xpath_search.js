// An XPath search from `this` (a document or an element, the expression's context): a number, text
// or Boolean where the expression gives one, else the array of the nodes it selects, in order;
// with `inFrames` the nodes the expression selects in the document of each frame the page reaches
// follow (that document its context), depth first. Takes the expression and `inFrames`.
function(expression, inFrames) {
  const collect = (doc, context, out) => {
    const r = doc.evaluate(expression, context, null, XPathResult.ANY_TYPE, null);
    switch (r.resultType) {
      case XPathResult.NUMBER_TYPE: return r.numberValue;
      case XPathResult.STRING_TYPE: return r.stringValue;
      case XPathResult.BOOLEAN_TYPE: return r.booleanValue;
    }
    for (let n = r.iterateNext(); n; n = r.iterateNext()) out.push(n);
    if (inFrames)
      for (const f of doc.querySelectorAll('iframe,frame')) {
        let d = null;
        try {
          d = f.contentDocument;
        } catch (e) {
        }
        if (d) collect(d, d, out);
      }
    return out;
  };
  const doc = this.nodeType === 9 ? this : this.ownerDocument;
  return collect(doc, this, []);
}
