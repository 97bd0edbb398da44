// Sign-in and sign-out on the service's site pages.
(() => {
  'use strict';

  function xsrfToken() {
    const match = document.cookie.match(/(?:^|;\s*)XSRF-TOKEN=([^;]*)/);
    return match ? decodeURIComponent(match[1]) : '';
  }

  function post(path, body) {
    return fetch(path, {
      method: 'POST',
      credentials: 'same-origin',
      headers: {
        Accept: 'application/json',
        'Content-Type': 'application/json',
        'X-Requested-With': 'XMLHttpRequest',
        'X-XSRF-TOKEN': xsrfToken(),
      },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
  }

  const form = document.getElementById('sign-in');
  if (form) {
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      const error = document.getElementById('sign-in-error');
      error.textContent = '';
      const fields = new FormData(form);
      try {
        const reply = await post('/login', { email: String(fields.get('email')).trim(), password: fields.get('password') });
        if (reply.ok) {
          location.assign(form.dataset.next || location.pathname);
          return;
        }
        const body = await reply.json().catch(() => ({}));
        error.textContent = body.message || `Sign-in failed (HTTP ${reply.status}).`;
      } catch (failure) {
        error.textContent = String(failure);
      }
    });
  }

  const signOut = document.getElementById('sign-out');
  if (signOut) {
    signOut.addEventListener('click', async () => {
      await post('/logout');
      location.reload();
    });
  }
})();
