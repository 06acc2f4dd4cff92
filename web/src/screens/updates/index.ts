export { UpdateBanner, UpdateMenuEntry, type UpdateMenuEntryProps } from './update-entries';
