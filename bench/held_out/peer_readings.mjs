// Reads FOLDER/pictures.txt with @gutenye/ocr-node and writes FOLDER/peer.tsv as bench_local_engine writes
// its readings (file, milliseconds, lines joined by "\n"). Run by bench/held_out/peer_readings.
import fs from 'node:fs';
import path from 'node:path';
import Ocr from '@gutenye/ocr-node';
const folder = process.argv[2];
const ocr = await Ocr.create();
const names = fs.readFileSync(path.join(folder, 'pictures.txt'), 'utf8').split('\n').filter(Boolean);
const out = [];
for (const name of names) {
  const start = performance.now();
  let text = '';
  try {
    const lines = await ocr.detect(path.join(folder, name));
    text = lines.map((line) => line.text).join('\\n');
  } catch (error) {
    console.error(name, error.message);
  }
  out.push(`${name}\t${(performance.now() - start).toFixed(1)}\t${text}`);
}
fs.writeFileSync(path.join(folder, 'peer.tsv'), out.join('\n') + '\n');
