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
