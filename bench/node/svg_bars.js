'use strict';
// Horizontal bar charts as SVG, for the README's charts: sections of
// labelled rows, one bar per row, the value printed beside it.

const escape = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;');

// sections: [[title, [[label, value], ...]], ...]; colourOf(label) picks a
// bar's colour; unit follows each value.
function barChart({ title, sections, caption, colourOf, unit = 'MB/s', labelWidth = 250 }) {
  const width = 720;
  const barMax = width - labelWidth - 110;
  const max = Math.max(...sections.flatMap(([, rows]) => rows.map(([, v]) => v))) || 1;
  const lines = [];
  let y = 50;
  for (const [heading, rows] of sections) {
    lines.push(`<text x="10" y="${y}" font-weight="bold">${escape(heading)}</text>`);
    y += 10;
    for (const [label, value] of rows) {
      const w = Math.max(1, Math.round((value / max) * barMax));
      lines.push(`<text x="${labelWidth - 8}" y="${y + 15}" text-anchor="end">${escape(label)}</text>`);
      lines.push(`<rect x="${labelWidth}" y="${y}" width="${w}" height="20" fill="${colourOf(label)}"/>`);
      lines.push(`<text x="${labelWidth + w + 6}" y="${y + 15}">${value.toFixed(0)} ${unit}</text>`);
      y += 28;
    }
    y += 18;
  }
  return [
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${y + 20}" font-family="sans-serif" font-size="13">`,
    '<rect width="100%" height="100%" fill="white"/>',
    `<text x="10" y="22" font-size="15" font-weight="bold">${escape(title)}</text>`,
    ...lines,
    `<text x="10" y="${y + 4}" font-size="11" fill="#555">${escape(caption)}</text>`,
    '</svg>',
    '',
  ].join('\n');
}

module.exports = { barChart };
