export { authErrorMessage } from './auth-error-message';
export { CodeStep, type CodeStepProps } from './code-step';
export { EmailStep, type EmailStepProps } from './email-step';
export { AppleLogo, GoogleLogo } from './provider-logos';
export { SignInScreen } from './sign-in-screen';
