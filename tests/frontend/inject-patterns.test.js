"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { loadDeclarations } = require("./support/scripts");

const inject = loadDeclarations(
  "inject.js",
  [
    "SAVE_URL_REGEX",
    "DOWNLOAD_URL_REGEX",
    "UUID_IN_ADDRESS_REGEX",
    "WEB_VIEWER_PATH_REGEX",
    "EXTENSIONS_BY_CONTENT_TYPE",
    "isEditorPage",
    "isLockedShortcut",
    "uuidFromAddress",
    "filenameFromContentDisposition",
    "extensionFromContentType",
    "downloadFileName",
    "lastPathComponent",
    "requestUrl",
    "requestMethod",
  ],
  { URL },
);

const UUID = "0123abcd-4567-89ef-0123-456789abcdef";
const UPPER_UUID = UUID.toUpperCase();

function group1(regex, text) {
  const match = regex.exec(text);
  return match ? match[1] : null;
}

test("SAVE_URL_REGEX finds the editor's two kinds of save and their uuid", () => {
  const cases = [
    [`https://editor.test/en/document/${UUID}`, UUID], // PUT of the document
    [`/api/document/${UUID}/html`, UUID], // POST of its content
    [`/api/document/${UUID}/html/autosave`, UUID],
    [`/fr/document/${UUID}?rev=3`, UUID],
    [`/en/document/${UUID}#top`, UUID],
    [`/EN/Document/${UPPER_UUID}`, UPPER_UUID], // any letter case, uuid as written
    [`/api/document/${UUID}/download`, null], // a download is not a save
    [`/api/document/${UUID}/html/2`, null],
    [`/api/document/${UUID}/htmlx`, null],
    [`/eng/document/${UUID}`, null],
    [`/en/documents/${UUID}`, null],
    [`/en/document/${UUID.slice(1)}`, null], // 35 characters
    [`/en/document/${UUID}0`, null], // 37 characters
    ["", null],
  ];
  for (const [url, expected] of cases) assert.equal(group1(inject.SAVE_URL_REGEX, url), expected, url);
});

test("DOWNLOAD_URL_REGEX finds the editor's document download and its uuid", () => {
  const cases = [
    [`https://www.test/api/document/${UUID}/download`, UUID],
    [`/api/document/${UUID}/download?inline=0`, UUID],
    [`/API/DOCUMENT/${UPPER_UUID}/DOWNLOAD#x`, UPPER_UUID],
    [`/api/document/${UUID}/downloads`, null],
    [`/en/document/${UUID}/download`, null],
    [`/api/document/${UUID}/download/pdf`, null],
    [`/api/document/${UUID}`, null],
  ];
  for (const [url, expected] of cases) assert.equal(group1(inject.DOWNLOAD_URL_REGEX, url), expected, url);
});

test("the document uuid is taken from the page address", () => {
  const cases = [
    [`https://editor.test/en/${UUID}`, UUID],
    [`https://editor.test/en/${UUID}/`, UUID],
    [`https://editor.test/en/${UUID}?page=2`, UUID],
    [`https://editor.test/en/${UUID}#p3`, UUID],
    [`https://www.test/en/web-viewer/${UPPER_UUID}`, UPPER_UUID],
    [`https://editor.test/open?${UUID}&x=1`, UUID],
    [`https://editor.test/open?a=1&${UUID}`, UUID],
    [`https://editor.test/open?doc=${UUID}`, null], // "=" does not lead into a uuid
    [`https://editor.test/en/${UUID}x`, null],
    [`https://editor.test/en/${UUID}0`, null],
    ["https://editor.test/en/", null],
    ["lumivane://localhost/welcome.html", null],
  ];
  for (const [address, expected] of cases) assert.equal(inject.uuidFromAddress(address), expected, address);
});

test("a page is an editor page on the editor origin, or on the service's web viewer", () => {
  const EDITOR = "https://editor.test";
  const BASE = "https://www.test";
  const cases = [
    [EDITOR, `/en/${UUID}`, EDITOR, BASE, true],
    [EDITOR, "/", EDITOR, BASE, true],
    [BASE, `/en/web-viewer/${UUID}`, EDITOR, BASE, true],
    [BASE, "/en/web-viewer", EDITOR, BASE, true],
    [BASE, "/de/web-viewer-beta", EDITOR, BASE, true], // "-" ends the word
    [BASE, "/EN/Web-Viewer/x", EDITOR, BASE, true],
    [BASE, "/en/web-viewers", EDITOR, BASE, false],
    [BASE, "/en/web-viewer_2", EDITOR, BASE, false],
    [BASE, "/eng/web-viewer", EDITOR, BASE, false],
    [BASE, "/x/en/web-viewer", EDITOR, BASE, false],
    [BASE, "/en/account", EDITOR, BASE, false],
    [EDITOR, `/en/${UUID}`, `${EDITOR}/en`, BASE, false], // an origin setting with a path
    [`${EDITOR}:8443`, "/", EDITOR, BASE, false],
    ["http://editor.test", "/", EDITOR, BASE, false],
    ["lumivane://localhost", "/welcome.html", EDITOR, BASE, false],
  ];
  for (const [origin, pathname, editor, base, expected] of cases) {
    assert.equal(inject.isEditorPage(origin, pathname, editor, base), expected, `${origin}${pathname}`);
  }
});

test("the lock-down takes the developer shortcuts and leaves the others alone", () => {
  const cases = [
    [{ key: "I", ctrlKey: true, shiftKey: true }, true],
    [{ key: "J", ctrlKey: true, shiftKey: true }, true],
    [{ key: "C", ctrlKey: true, shiftKey: true }, true],
    [{ key: "j", ctrlKey: true, altKey: true }, true],
    [{ key: "i", metaKey: true, altKey: true }, true],
    [{ key: "F12" }, true],
    [{ key: "F12", shiftKey: true }, true],
    [{ key: "u", ctrlKey: true }, true],
    [{ key: "U", ctrlKey: true, shiftKey: true, altKey: true }, true],
    [{ key: "u", metaKey: true }, true],
    [{ key: "c", ctrlKey: true }, false], // copy
    [{ key: "i", ctrlKey: true }, false],
    [{ key: "I", shiftKey: true }, false],
    [{ key: "i", altKey: true, shiftKey: true }, false],
    [{ key: "u" }, false],
    [{ key: "F11" }, false],
    [{ ctrlKey: true, shiftKey: true }, false], // no key name
  ];
  for (const [event, expected] of cases) assert.equal(inject.isLockedShortcut(event), expected, JSON.stringify(event));
});

test("a download's file name comes from Content-Disposition, the extended form first", () => {
  const cases = [
    ['attachment; filename="report.pdf"', "report.pdf"],
    ["attachment; filename=report.pdf", "report.pdf"],
    ["attachment; filename=report.pdf; size=12", "report.pdf"],
    ['attachment; FILENAME="Loud.PDF"', "Loud.PDF"],
    ['attachment; filename = " spaced.pdf "', "spaced.pdf"],
    ["attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf", "résumé.pdf"],
    ["attachment; filename*=utf-8'en'two%20words.pdf; x=1", "two words.pdf"],
    [`attachment; filename="fallback.pdf"; filename*=UTF-8''real%20name.pdf`, "real name.pdf"],
    ["attachment; filename*=UTF-8''bad%E0%A4%A.pdf", "bad%E0%A4%A.pdf"], // not decodable: kept
    ["attachment", null],
    ["inline; name=x", null],
    ["", null],
    [undefined, null],
  ];
  for (const [value, expected] of cases) {
    assert.equal(inject.filenameFromContentDisposition(value), expected, String(value));
  }
});

test("the content type gives the extension of a download without a name", () => {
  const table = {
    "application/pdf": "pdf",
    "application/zip": "zip",
    "application/x-zip-compressed": "zip",
    "application/msword": "doc",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document": "docx",
    "application/vnd.ms-excel": "xls",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet": "xlsx",
    "application/vnd.ms-powerpoint": "ppt",
    "application/vnd.openxmlformats-officedocument.presentationml.presentation": "pptx",
    "image/jpeg": "jpg",
    "image/png": "png",
    "image/svg+xml": "svg",
    "text/plain": "txt",
    "text/html": "html",
  };
  assert.deepEqual({ ...inject.EXTENSIONS_BY_CONTENT_TYPE }, table);
  for (const [type, extension] of Object.entries(table)) assert.equal(inject.extensionFromContentType(type), extension);
  const cases = [
    ["Application/PDF; charset=binary", "pdf"],
    ["  text/html ;charset=utf-8", "html"],
    ["application/octet-stream", null],
    ["application/pdfx", null],
    ["constructor", null],
    ["", null],
    [undefined, null],
  ];
  for (const [type, expected] of cases) assert.equal(inject.extensionFromContentType(type), expected, String(type));
});

test("without a readable name a download is named after the uuid and the content type", () => {
  const cases = [
    ['attachment; filename="a.pdf"', "application/zip", "a.pdf"],
    ["", "application/pdf", "0123abcd.pdf"],
    ["", "application/x-unknown", "0123abcd.bin"],
    ["", "", "0123abcd.bin"],
    ["attachment; filename=   ;", "text/plain", "0123abcd.txt"], // an empty name counts as none
  ];
  for (const [cd, ct, expected] of cases) assert.equal(inject.downloadFileName(cd, ct, UUID), expected, `${cd} / ${ct}`);
});

test("the toast names the written file by the last component of its path", () => {
  const cases = [
    ["/home/me/Downloads/report (1).pdf", "report (1).pdf"],
    ["C:\\Users\\me\\Downloads\\report.pdf", "report.pdf"],
    ["/home/me/Downloads/mixed\\name.pdf", "name.pdf"],
    ["report.pdf", "report.pdf"],
    ["/home/me/", ""],
  ];
  for (const [path, expected] of cases) assert.equal(inject.lastPathComponent(path), expected, path);
});

test("a watched fetch reads its URL and method from either argument", () => {
  const url = `https://editor.test/api/document/${UUID}/download`;
  const request = { url, method: "post" };
  assert.equal(inject.requestUrl(url), url);
  assert.equal(inject.requestUrl(new URL(url)), url);
  assert.equal(inject.requestUrl(request), url);
  assert.equal(inject.requestUrl({}), "");
  assert.equal(inject.requestUrl(undefined), "");
  assert.equal(inject.requestMethod(url, { method: "put" }), "PUT");
  assert.equal(inject.requestMethod(request, undefined), "POST");
  assert.equal(inject.requestMethod(request, { method: "delete" }), "DELETE");
  assert.equal(inject.requestMethod(url, {}), "GET");
  assert.equal(inject.requestMethod(url, undefined), "GET");
});
