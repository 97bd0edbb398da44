"use strict";

const bridgeCore = window.__LUMIVANE__.core;
const invoke = (command, args) => bridgeCore.invoke(command, args);

const BANNER_DISMISSED_KEY = "lumivane.defaultReaderBannerDismissed";

// There is no way to make us the default handler on the user's behalf, so the banner explains.
const DEFAULT_READER_STEPS = Object.freeze({
  macos: "In Finder, right-click any PDF → Get Info → Open with → Lumivane → Change All…",
  windows: "Settings → Apps → Default apps → search for .pdf → choose Lumivane.",
  linux: "In your file manager, right-click a PDF → Properties → Open With → Lumivane.",
});

// "cancelled" has no entry: users who closed the dialog know that they cancelled.
const ADD_FOLDER_MESSAGES = Object.freeze({
  added: "Folder added.",
  "already-present": "That folder is already in your list.",
});

const ICON_ATTRIBUTES =
  'class="file-icon" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" ' +
  'stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"';

// Fixed markup of our own: the only markup this script inserts as markup.
const CLOUD_ICON =
  `<svg ${ICON_ATTRIBUTES}><path d="M7 19h10.5a4.5 4.5 0 0 0 .6-8.96A6.5 6.5 0 0 0 5.6 9.3 5 5 0 0 0 7 19z"/></svg>`;
const FILE_ICON =
  `<svg ${ICON_ATTRIBUTES}><path d="M6 3h8l5 5v12a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1z"/>` +
  '<path d="M14 3v5h5"/></svg>';

const SIZE_UNITS = ["B", "KB", "MB", "GB"];

function formatSize(bytes) {
  let value = Number(bytes);
  if (!Number.isFinite(value) || !(value > 0)) return "";
  let unit = 0;
  while (value >= 1024 && unit < SIZE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const shown = value < 10 && unit > 0 ? value.toFixed(1) : String(Math.round(value));
  return `${shown} ${SIZE_UNITS[unit]}`;
}

function formatDate(value) {
  if (value === undefined || value === null || value === "") return "";
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? "" : date.toLocaleDateString();
}

function meta(...parts) {
  return parts.filter((part) => part !== undefined && part !== null && part !== "").join(" · ");
}

function present(value) {
  return value !== undefined && value !== null && value !== "";
}

// The service's records pass through untouched, so an entry may be anything at all.
function asRecord(value) {
  return value !== null && typeof value === "object" ? value : {};
}

function asList(value) {
  return Array.isArray(value) ? value : [];
}

function cloudName(doc) {
  if (present(doc.name_with_extension)) return String(doc.name_with_extension);
  if (present(doc.name)) return String(doc.name);
  return "Untitled";
}

function readerSteps(platform) {
  return Object.prototype.hasOwnProperty.call(DEFAULT_READER_STEPS, platform)
    ? DEFAULT_READER_STEPS[platform]
    : DEFAULT_READER_STEPS.linux;
}

function addFolderMessage(answer) {
  return Object.prototype.hasOwnProperty.call(ADD_FOLDER_MESSAGES, answer) ? ADD_FOLDER_MESSAGES[answer] : null;
}

function failureText(failure) {
  if (failure !== null && typeof failure === "object" && failure.message) {
    return String(failure.message);
  }
  return String(failure);
}

const byId = (id) => document.getElementById(id);

function textElement(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  node.textContent = text === undefined || text === null ? "" : String(text);
  return node;
}

function showError(failure) {
  const box = byId("error");
  box.textContent = failureText(failure);
  box.hidden = false;
}

function clearError() {
  const box = byId("error");
  box.textContent = "";
  box.hidden = true;
}

function toast(message) {
  if (typeof window.__lumivaneToast === "function") window.__lumivaneToast(message);
}

// Built with element calls only: names come from the user's disk and from the account.
function fileRow({ icon, name, metaText, badge, actionLabel, action }) {
  const row = document.createElement("li");
  row.className = "file-row";
  row.insertAdjacentHTML("afterbegin", icon);

  const main = document.createElement("div");
  main.className = "file-main";
  main.append(textElement("div", "file-name", name));
  if (metaText) main.append(textElement("div", "file-meta", metaText));
  row.append(main);

  if (badge) row.append(textElement("span", "badge", badge));

  const button = textElement("button", "ghost", actionLabel);
  button.type = "button";
  button.addEventListener("click", async () => {
    clearError();
    button.disabled = true;
    try {
      await action();
      // Stays disabled: the window is on its way to the editor.
    } catch (failure) {
      showError(failure);
      button.disabled = false;
    }
  });
  row.append(button);
  return row;
}

function renderCloud(documents, cloudError) {
  const list = byId("cloud-list");
  const empty = byId("cloud-empty");
  list.replaceChildren();
  if (typeof cloudError === "string" && cloudError !== "") {
    empty.textContent = cloudError;
    empty.hidden = false;
    return;
  }
  if (documents.length === 0) {
    empty.textContent = "No files yet. Open a PDF to get started.";
    empty.hidden = false;
    return;
  }
  empty.hidden = true;
  for (const item of documents) {
    const doc = asRecord(item);
    list.append(
      fileRow({
        icon: CLOUD_ICON,
        name: cloudName(doc),
        metaText: meta(formatSize(doc.size), formatDate(doc.created_at)),
        badge: "",
        actionLabel: "Open",
        action: () => invoke("open_cloud_document", { uuid: doc.uuid }),
      }),
    );
  }
}

function emptyNote(text) {
  return textElement("p", "empty", text);
}

// The path to hand back for a listed folder or file: a name that is not UTF-8 shows as
// U+FFFD in "path" and keeps its exact bytes in "exactPath".
function listedPath(entry) {
  return typeof entry.exactPath === "string" ? entry.exactPath : entry.path;
}

function folderHeading(folder) {
  const heading = document.createElement("h2");
  heading.className = "folder-heading";
  heading.append(textElement("span", "", folder.name), textElement("span", "folder-path", folder.path));
  const remove = textElement("button", "link", "Remove");
  remove.type = "button";
  remove.addEventListener("click", async () => {
    clearError();
    try {
      await invoke("remove_local_folder", { path: listedPath(folder) });
    } catch (failure) {
      showError(failure);
      return;
    }
    await load();
  });
  heading.append(remove);
  return heading;
}

function renderFolders(folders) {
  const section = byId("folders");
  section.replaceChildren();
  for (const item of folders) {
    const folder = asRecord(item);
    section.append(folderHeading(folder));
    if (folder.missing === true) {
      section.append(emptyNote("This folder is no longer available."));
      continue;
    }
    const files = asList(folder.files);
    if (files.length === 0) {
      section.append(emptyNote("No PDFs in this folder."));
      continue;
    }
    const list = document.createElement("ul");
    list.className = "file-list";
    for (const entry of files) {
      const file = asRecord(entry);
      list.append(
        fileRow({
          icon: FILE_ICON,
          name: file.name,
          metaText: meta(formatSize(file.size)),
          badge: "Local",
          actionLabel: "Upload",
          action: () => invoke("upload_local_file", { path: listedPath(file) }),
        }),
      );
    }
    section.append(list);
  }
}

// Listings may come back in any order; only the answer to the latest one is shown.
let latestListing = 0;

async function load() {
  const listing = ++latestListing;
  let view;
  try {
    view = asRecord(await invoke("load_library"));
  } catch (failure) {
    if (listing === latestListing) showError(failure);
    return;
  }
  if (listing !== latestListing) return;
  renderCloud(asList(view.cloud), view.cloudError);
  renderFolders(asList(view.folders));
}

async function setUpBanner() {
  let dismissed = null;
  try {
    dismissed = window.localStorage.getItem(BANNER_DISMISSED_KEY);
  } catch {
    // Showing the banner is the harmless outcome of unreadable storage.
  }
  if (dismissed === "1") return;
  let platform = "linux";
  try {
    platform = await invoke("platform_name");
  } catch {
    platform = "linux";
  }
  byId("banner-steps").textContent = readerSteps(platform);
  byId("default-reader-banner").hidden = false;
}

function dismissBanner() {
  byId("default-reader-banner").hidden = true;
  try {
    window.localStorage.setItem(BANNER_DISMISSED_KEY, "1");
  } catch {
    // The banner simply shows again next time.
  }
}

function openPdf() {
  clearError();
  invoke("open_pdf_dialog").catch(showError);
}

async function addFolder() {
  clearError();
  let answer;
  try {
    answer = await invoke("add_local_folder");
  } catch (failure) {
    showError(failure);
    return;
  }
  await load();
  const message = addFolderMessage(answer);
  if (message) toast(message);
}

function signOut() {
  clearError();
  invoke("sign_out").catch(showError);
}

byId("banner-dismiss").addEventListener("click", dismissBanner);
byId("open-btn").addEventListener("click", openPdf);
byId("add-folder-btn").addEventListener("click", addFolder);
byId("signout").addEventListener("click", signOut);

setUpBanner();
load();
