// Filled in as the page grows.
