// columnId(id): an element identifier as a helper writes it in a column of its answer: "pw" and a
// number (1 to 15 digits, no leading zero) as that number, any other identifier as its text
// (answers.cpp reads both back).
(id) => (id.startsWith('pw') && /^pw[1-9][0-9]{0,14}$/.test(id) ? +id.slice(2) : id)
