// The peer's modules import each other without the .js extension, which Node's ESM resolver
// refuses; a relative specifier that is not found is tried again with it.
export async function resolve(specifier, context, nextResolve) {
  try {
    return await nextResolve(specifier, context);
  } catch (error) {
    const relative = specifier.startsWith('./') || specifier.startsWith('../');
    if (error?.code !== 'ERR_MODULE_NOT_FOUND' || !relative || specifier.endsWith('.js')) throw error;
    return nextResolve(specifier + '.js', context);
  }
}
