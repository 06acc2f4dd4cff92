// Entry of the front end.
import { startUp } from './app';
import './index.css';

startUp(document.getElementById('root')!);
