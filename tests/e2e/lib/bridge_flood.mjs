// A frame's flood of the page bridge's message handler, as a page script would find it:
// `{token: 'x'.repeat(mib MiB)}` posted `messages` times, one after the other. It runs in
// the frame (pass it as text); it answers how each message ended, or that there was no
// handler to post to.
export function floodHandler(mib, messages) {
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumivane;
  if (!channel) return Promise.resolve({ channel: false });
  const outcomes = [];
  let chain = Promise.resolve();
  for (let n = 0; n < messages; n++) {
    chain = chain.then(() => channel.postMessage({ token: 'x'.repeat(mib * 1024 * 1024) }))
      .then((answer) => outcomes.push(`answered ${answer}`), (error) => outcomes.push(String(error && error.message || error)));
  }
  return chain.then(() => ({ channel: true, outcomes }));
}

// A frame's page that floods the handler and posts the outcome to its parent.
export const floodingFrame = (mib, messages) =>
  `<!doctype html><script>(${floodHandler})(${mib}, ${messages}).then((report) => parent.postMessage(report, '*'));</script>`;
