'use strict';
// The HTML of the stand-in's pages. Everything that comes from outside is
// escaped; the pages' behaviour lives in public/*.js.

const { escapeHtml } = require('./http-util');

function layout({ title, bodyAttributes = '', body, scripts = [] }) {
  const scriptTags = scripts.map((s) => `<script ${s.module ? 'type="module" ' : ''}src="${escapeHtml(s.src)}"></script>`).join('\n');
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(title)}</title>
<link rel="stylesheet" href="/assets/pages.css">
</head>
<body ${bodyAttributes}>
${body}
${scriptTags}
</body>
</html>
`;
}

const TEST_DOUBLE_NOTE = '<p class="note">Local stand-in of the Lumivane web service, for the demo and the tests. Not the real service.</p>';

function documentRows(documents, editorOrigin) {
  if (!documents.length) return '<p>No documents yet.</p>';
  const rows = documents.map((d) => `<li><span class="doc-name">${escapeHtml(d.name_with_extension)}</span>
  <a href="${escapeHtml(`${editorOrigin}/en/${d.uuid}`)}">Open in editor</a>
  <a href="/en/web-viewer/${escapeHtml(d.uuid)}">View</a></li>`);
  return `<ul class="documents">${rows.join('\n')}</ul>`;
}

// Any page of the service's site: the account's state, its documents, and
// a sign-in form when nobody is signed in.
function sitePage({ path, account, documents, editorOrigin, next }) {
  const signedIn = account
    ? `<p>Signed in as <strong>${escapeHtml(account.email)}</strong>.</p>
<button type="button" id="sign-out">Sign out</button>
<h2>Your documents</h2>
${documentRows(documents, editorOrigin)}`
    : `<form id="sign-in" data-next="${escapeHtml(next || '')}">
<h2>Sign in</h2>
<label>Email <input name="email" type="email" autocomplete="username" required></label>
<label>Password <input name="password" type="password" autocomplete="current-password" required></label>
<button type="submit">Sign in</button>
<p class="error" id="sign-in-error" role="alert"></p>
</form>`;
  return layout({
    title: 'Lumivane',
    body: `<header><h1>Lumivane</h1>${TEST_DOUBLE_NOTE}</header>
<main class="site">
<p class="path">Page <code>${escapeHtml(path)}</code></p>
${signedIn}
</main>`,
    scripts: [{ src: '/assets/site.js' }],
  });
}

// The editor (mode "editor", on the editor origin) and the read-only viewer
// (mode "viewer", on the service origin) share one page and script.
function documentPage({ mode, uuid, serviceOrigin }) {
  const editing = mode === 'editor';
  const tools = editing
    ? `<button type="button" id="stamp">Stamp</button>
<button type="button" id="save" data-action="save">Save</button>
<button type="button" id="autosave">Autosave</button>
<button type="button" id="download">Download</button>
<button type="button" id="download-xhr">Download (XHR)</button>
<button type="button" id="export">Export</button>`
    : '<button type="button" id="download">Download</button>';
  return layout({
    title: editing ? 'Lumivane Editor' : 'Lumivane Viewer',
    bodyAttributes: `class="document-page" data-mode="${escapeHtml(mode)}" data-uuid="${escapeHtml(uuid)}" data-service="${escapeHtml(serviceOrigin)}"`,
    body: `<header class="toolbar">
<div class="title"><strong id="doc-name">Loading…</strong> <span id="local-file" hidden></span></div>
<div class="tools">${tools}</div>
<output id="status" role="status" data-result=""></output>
</header>
<main id="pages" class="pages"></main>`,
    scripts: [
      ...(editing ? [{ src: '/vendor/pdf-lib/pdf-lib.min.js' }] : []),
      { src: '/assets/document.js', module: true },
    ],
  });
}

function editorIndexPage() {
  return layout({
    title: 'Lumivane Editor',
    body: `<header><h1>Lumivane Editor</h1>${TEST_DOUBLE_NOTE}</header>
<main class="site"><p>Open a document at <code>/en/{uuid}</code>.</p></main>`,
  });
}

module.exports = { sitePage, documentPage, editorIndexPage };
