'use strict';
// The demo account's sample document, made on first start so that there is
// always an editor page to open.

const { PDFDocument, StandardFonts, rgb } = require('pdf-lib');
const { DEMO_ACCOUNT } = require('./accounts');

const SAMPLE_FILE_NAME = 'Sample document.pdf';
const PAGE_COUNT = 2;

async function samplePdf() {
  const doc = await PDFDocument.create();
  doc.setTitle('Lumivane sample document');
  const regular = await doc.embedFont(StandardFonts.Helvetica);
  const bold = await doc.embedFont(StandardFonts.HelveticaBold);
  for (let n = 1; n <= PAGE_COUNT; n++) {
    const page = doc.addPage([595, 842]);
    page.drawRectangle({ x: 40, y: 40, width: 515, height: 762, borderColor: rgb(0.1, 0.12, 0.21), borderWidth: 1 });
    page.drawText('Lumivane sample document', { x: 64, y: 750, size: 24, font: bold, color: rgb(0.1, 0.12, 0.21) });
    page.drawText(`Page ${n} of ${PAGE_COUNT}`, { x: 64, y: 720, size: 12, font: regular });
    const lines = [
      'This document lives in the local stand-in of the web service.',
      'Stamp it in the editor, then Save, Autosave, Download or Export it.',
    ];
    lines.forEach((line, i) => page.drawText(line, { x: 64, y: 680 - i * 20, size: 12, font: regular }));
  }
  return Buffer.from(await doc.save());
}

// The uuid of the demo account's sample, made when the account has none.
async function ensureSampleDocument(documents) {
  const existing = documents.recent(DEMO_ACCOUNT.email, Infinity).find((r) => r.name_with_extension === SAMPLE_FILE_NAME);
  if (existing) return existing.uuid;
  return documents.add(DEMO_ACCOUNT.email, SAMPLE_FILE_NAME, await samplePdf()).uuid;
}

module.exports = { ensureSampleDocument, samplePdf };
