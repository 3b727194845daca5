// What a user's script does with the platform's Node.js SDK, pointed at the local service by its
// host alone (the certificate comes from NODE_EXTRA_CA_CERTS). Prints one JSON line: every call's
// answer, or the error it ended in.
//   node user_script.js HOST:PORT PICTURE_FOLDER
'use strict';
const fs = require('fs');
const https = require('https');
const path = require('path');
const AipOcr = require('baidu-aip-sdk').ocr;
const HttpClient = require('baidu-aip-sdk').HttpClient;

const [host, folder] = process.argv.slice(2);
const platform = 'aip.baidubce.com';
HttpClient.setRequestInterceptor((options) => {
  options.url = options.url.replace('https://' + platform, 'https://' + host);
  if (options.headers && options.headers.Host) options.headers.Host = host;
  // The SDK gives up after 10 s; a busy two-core test machine can take longer for one picture.
  options.timeout = 120000;
  return options;
});

const apiKey = 'Qe7rTb2WkLpZ8sHd4MnYc3Fa';
const secretKey = 'Wq4eRz8uNm2kJd7sLa9fGh3pXc6vBn1T';
const picture = (name) => fs.readFileSync(path.join(folder, name)).toString('base64');

const settled = (promise) => promise.then((answer) => answer, (error) => ({thrown: String(error && (error.message || error.errorMsg || error.error || error))}));

function download(address) {
  return new Promise((resolve) => {
    https.get(address, (response) => {
      const parts = [];
      response.on('data', (part) => parts.push(part));
      response.on('end', () => {
        const bytes = Buffer.concat(parts);
        resolve({status: response.statusCode, size: bytes.length, magic: bytes.subarray(0, 8).toString('hex')});
      });
    }).on('error', (error) => resolve({thrown: String(error)}));
  });
}

async function main() {
  const client = new AipOcr('0', apiKey, secretKey);
  const report = {};
  report.basicGeneral = await settled(client.generalBasic(picture('line.png')));
  report.token = client.devAccessToken ? {token: client.devAccessToken.token, scoped: client.devAccessToken.hasScope()} : null;
  report.basicAccurate = await settled(client.accurateBasic(picture('line.png')));
  report.general = await settled(client.general(picture('line.png')));
  report.table = await settled(client.tableRecorgnize(picture('table.png'), undefined, 60000, 200));
  const address = report.table.result && report.table.result.result_data;
  report.download = address ? await download(address) : null;
  const requestId = report.table.result && report.table.result.request_id;
  report.tableJson = requestId ? await settled(client.tableGetresult(requestId, {result_type: 'json'})) : null;
  report.emptyPicture = await settled(client.generalBasic(picture('empty.png')));
  report.notAPicture = await settled(client.generalBasic(picture('not-a-picture.png')));
  report.oversizedFile = await settled(client.generalBasic(picture('oversized-file.png')));
  report.oversizedPicture = await settled(client.generalBasic(picture('oversized-picture.png')));
  report.afterOversized = await settled(client.generalBasic(picture('line.png')));
  const stranger = new AipOcr('0', 'not-a-key', 'not-a-secret');
  report.wrongKeys = await settled(stranger.generalBasic(picture('line.png')));
  process.stdout.write(JSON.stringify(report) + '\n');
}

main().catch((error) => {
  process.stdout.write(JSON.stringify({failed: String(error)}) + '\n');
  process.exitCode = 1;
});
