"use strict";

(() => {
  const status = document.getElementById("status");
  const diagnostics = document.getElementById("diagnostics");

  // The one way this page reaches the shell: the desktop's page API, which the shell defines
  // in every webview it creates. Without it every request is refused and the page says so.
  function supportAction(action) {
    const api = window.__TARNWICK_API__;
    if (!api || typeof api.invoke !== "function") {
      return Promise.reject(new Error("The page API is not available."));
    }
    return api.invoke("support_action", { action: action });
  }

  for (const button of document.querySelectorAll("button[data-action]")) {
    button.addEventListener("click", async () => {
      const action = button.dataset.action;
      button.disabled = true;
      status.textContent = "Working\u2026";
      try {
        const reply = await supportAction(action);
        const text = typeof reply === "string" ? reply : "";
        if (action === "diagnostics") {
          diagnostics.hidden = false;
          diagnostics.textContent = text;
          status.textContent = "Diagnostics shown. Select and copy only what you choose to share.";
        } else {
          status.textContent = text === ""
            ? "Request sent. Your workspace stays open until the safety check completes."
            : text;
        }
      } catch (_) {
        status.textContent = "The request could not complete. Keep your workspace open and try again.";
      } finally {
        button.disabled = false;
      }
    });
  }
})();
