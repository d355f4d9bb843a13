// library.js: what the interpreter's WebAssembly module asks of its host.
mergeInto(LibraryManager.library, {
  // The next bytes of the line being typed, at most size of them and never
  // beyond its line feed; 0 at the end of input. The module waits for them
  // without blocking its host: the host hands them over when it has them.
  read_page_input__sig: 'iii',
  read_page_input: function(buf, size) {
    return Asyncify.handleAsync(async () => {
      const bytes = await Module.nextInput(size);
      if (bytes === null)
        return 0;
      HEAPU8.set(bytes, buf);
      return bytes.length;
    });
  },
});
