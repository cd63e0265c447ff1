// plainValue(v): a member's value as a prefetched value carries it (answers.h,
// ParsePrefetchedItems): a text, a Boolean, null or a finite number as itself, another number as
// {n: its text}, undefined as {u: 1}; any other value (an object, a function) is not carried:
// undefined.
(v) => typeof v === 'string' || typeof v === 'boolean' || v === null ? v :
    typeof v === 'number' ? (Number.isFinite(v) ? v : {n: String(v)}) :
    v === undefined       ? {u: 1} :
                            undefined
