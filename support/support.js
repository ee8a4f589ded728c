"use strict";

(() => {
  const status = document.getElementById("status");
  const diagnostics = document.getElementById("diagnostics");

  // The one way this page reaches the shell. The desktop's page API is not wired into this
  // window yet, so every request is refused and the page says so.
  function supportAction(action) {
    return Promise.reject(new Error("The page API is not available for " + action + "."));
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
